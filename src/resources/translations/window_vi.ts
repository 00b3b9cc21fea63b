<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="vi_VN">
<context>
    <name>Nuvexa</name>
    <message><source>Welcome Back</source><translation>Chào mừng trở lại</translation></message>
    <message><source>Email</source><translation>Email</translation></message>
    <message><source>Password</source><translation>Mật khẩu</translation></message>
    <message><source>Remember</source><translation>Ghi nhớ</translation></message>
    <message><source>Keep Logged In</source><translation>Duy trì đăng nhập</translation></message>
    <message><source>No secure password store is available: you stay signed in for this session only.</source><translation>Không có kho lưu mật khẩu an toàn: bạn chỉ được duy trì đăng nhập trong phiên này.</translation></message>
    <message><source>The download and upload history could not be read. It was moved to %1 and a new history was started.</source><translation>Không đọc được lịch sử tải xuống và tải lên. Tệp đã được chuyển sang %1 và một lịch sử mới đã được tạo.</translation></message>
    <message><source>The download and upload history could not be opened. Downloads and uploads finished in this session will not be saved to it.</source><translation>Không mở được lịch sử tải xuống và tải lên. Các tệp tải xuống và tải lên hoàn tất trong phiên này sẽ không được lưu vào lịch sử.</translation></message>
    <message><source>The download and upload history could not be opened: its folder %1 is on a disk that keeps no file permissions, so the history could not be kept private to you. Downloads and uploads finished in this session will not be saved to it.</source><translation>Không mở được lịch sử tải xuống và tải lên: thư mục %1 của lịch sử nằm trên một ổ đĩa không lưu quyền truy cập tệp, nên không thể giữ lịch sử chỉ riêng cho bạn. Các tệp tải xuống và tải lên hoàn tất trong phiên này sẽ không được lưu vào lịch sử.</translation></message>
    <message><source>The settings file %1 could not be opened: it is not a regular file. This session uses the default settings, and changes made in it will not be saved.</source><translation>Không mở được tệp cài đặt %1: đó không phải là một tệp thông thường. Phiên này dùng cài đặt mặc định và các thay đổi trong phiên sẽ không được lưu.</translation></message>
    <message><source>The settings file %1 was not opened: it is far larger than a settings file of this application. This session uses the default settings, and changes made in it will not be saved.</source><translation>Tệp cài đặt %1 không được mở: tệp lớn hơn nhiều so với một tệp cài đặt của ứng dụng này. Phiên này dùng cài đặt mặc định và các thay đổi trong phiên sẽ không được lưu.</translation></message>
    <message><source>The settings file %1 was not opened: this application may not both read and write it. This session uses the default settings, and changes made in it will not be saved.</source><translation>Tệp cài đặt %1 không được mở: ứng dụng này không được phép vừa đọc vừa ghi tệp đó. Phiên này dùng cài đặt mặc định và các thay đổi trong phiên sẽ không được lưu.</translation></message>
    <message><source>The settings file %1 was not opened: it belongs to another user. This session uses the default settings, and changes made in it will not be saved.</source><translation>Tệp cài đặt %1 không được mở: tệp thuộc về một người dùng khác. Phiên này dùng cài đặt mặc định và các thay đổi trong phiên sẽ không được lưu.</translation></message>
    <message><source>The settings file %1 was not used: it would be kept in another user's folder. This session uses the default settings, and changes made in it will not be saved.</source><translation>Tệp cài đặt %1 không được dùng: tệp sẽ nằm trong thư mục của một người dùng khác. Phiên này dùng cài đặt mặc định và các thay đổi trong phiên sẽ không được lưu.</translation></message>
    <message><source>The settings file %1 could not be created or written: its folder cannot be made or written. This session uses the default settings, and changes made in it will not be saved.</source><translation>Không tạo hoặc ghi được tệp cài đặt %1: không tạo hoặc ghi được thư mục chứa tệp. Phiên này dùng cài đặt mặc định và các thay đổi trong phiên sẽ không được lưu.</translation></message>
    <message><source>The settings were not opened: the environment variable %1 names their folder in characters that are not valid UTF-8, which this application cannot use. This session uses the default settings, and changes made in it will not be saved.</source><translation>Không mở cài đặt: biến môi trường %1 ghi tên thư mục chứa cài đặt bằng các ký tự không phải UTF-8 hợp lệ, ứng dụng này không dùng được. Phiên này dùng cài đặt mặc định và các thay đổi trong phiên sẽ không được lưu.</translation></message>
    <message><source>The settings could not be saved to %1: the disk may be full or read-only. The settings of this session are kept until it ends, but will not be saved.</source><translation>Không lưu được cài đặt vào %1: ổ đĩa có thể đã đầy hoặc chỉ cho phép đọc. Cài đặt của phiên này được giữ đến khi phiên kết thúc nhưng sẽ không được lưu.</translation></message>
    <message><source>The settings file %1 was damaged and could not be read. It was moved to %2, and a new settings file was started with the settings that could be read.</source><translation>Tệp cài đặt %1 bị hỏng và không đọc được. Tệp đã được chuyển sang %2, và một tệp cài đặt mới đã được tạo với những cài đặt còn đọc được.</translation></message>
    <message><source>The settings file %1 is damaged and could not be moved aside, so it was left as it is. The settings of this session are kept until it ends, but will not be saved.</source><translation>Tệp cài đặt %1 bị hỏng và không chuyển sang chỗ khác được nên được giữ nguyên. Cài đặt của phiên này được giữ đến khi phiên kết thúc nhưng sẽ không được lưu.</translation></message>
    <message><source>The damaged settings file was moved to %1.</source><translation>Tệp cài đặt bị hỏng đã được chuyển sang %1.</translation></message>
    <message><source>The proxy set in %1 cannot be used: its value is not a proxy address. Connections that would go through it are not made in this session.</source><translation>Không dùng được proxy đặt trong %1: giá trị này không phải là địa chỉ proxy. Các kết nối lẽ ra đi qua proxy đó sẽ không được thực hiện trong phiên này.</translation></message>
    <message><source>The proxy %2 set in %1 cannot be used: only HTTP and SOCKS5 proxies are supported. Connections that would go through it are not made in this session.</source><translation>Không dùng được proxy %2 đặt trong %1: chỉ hỗ trợ proxy HTTP và SOCKS5. Các kết nối lẽ ra đi qua proxy đó sẽ không được thực hiện trong phiên này.</translation></message>
    <message><source>The damaged history was moved to %1.</source><translation>Lịch sử bị hỏng đã được chuyển sang %1.</translation></message>
    <message><source>The download and upload history is held by another program and cannot be written now.</source><translation>Lịch sử tải xuống và tải lên đang bị một chương trình khác giữ nên hiện không ghi được.</translation></message>
    <message><source>The download and upload history cannot be written now: the disk is full.</source><translation>Hiện không ghi được lịch sử tải xuống và tải lên: ổ đĩa đã đầy.</translation></message>
    <message><source>The download and upload history cannot be written now.</source><translation>Hiện không ghi được lịch sử tải xuống và tải lên.</translation></message>
    <message><source>Finished downloads and uploads waiting to be recorded: %1. They are recorded as soon as the history can be written again, while the application runs.</source><translation>Số tệp tải xuống và tải lên đã hoàn tất đang chờ được ghi vào lịch sử: %1. Chúng sẽ được ghi ngay khi lịch sử ghi được trở lại, trong lúc ứng dụng còn chạy.</translation></message>
    <message><source>The download and upload history refused the records of finished downloads and uploads, and will not take them while the application runs. Finished downloads and uploads not recorded: %1. They stay listed as finished until the application closes.</source><translation>Lịch sử tải xuống và tải lên đã từ chối ghi các tệp tải xuống và tải lên đã hoàn tất, và sẽ không nhận chúng trong lúc ứng dụng còn chạy. Số tệp tải xuống và tải lên đã hoàn tất không được ghi: %1. Chúng vẫn được liệt kê là đã hoàn tất cho đến khi ứng dụng đóng.</translation></message>
    <message><source>Forget Password</source><translation>Quên mật khẩu</translation></message>
    <message><source>Login</source><translation>Đăng nhập</translation></message>
    <message><source>Don't have account yet?</source><translation>Chưa có tài khoản?</translation></message>
    <message><source>Sign up</source><translation>Đăng ký</translation></message>
    <message><source>Nuvexa</source><translation>Nuvexa</translation></message>
    <message><source>Account</source><translation>Tài khoản</translation></message>
    <message><source>Expire Date</source><translation>Ngày hết hạn</translation></message>
    <message><source>File Manager</source><translation>Quản lý tệp</translation></message>
    <message><source>Download</source><translation>Tải xuống</translation></message>
    <message><source>Upload</source><translation>Tải lên</translation></message>
    <message><source>Following Folder</source><translation>Thư mục theo dõi</translation></message>
    <message><source>Logout</source><translation>Đăng xuất</translation></message>
    <message><source>Show or hide the sidebar</source><translation>Hiện hoặc ẩn thanh bên</translation></message>
    <message><source>Existing Tallo</source><translation>Số dư Tallo</translation></message>
    <message><source>Reward Points</source><translation>Điểm thưởng</translation></message>
    <message><source>Account code</source><translation>Mã tài khoản</translation></message>
    <message><source>Account type</source><translation>Loại tài khoản</translation></message>
    <message><source>Join date</source><translation>Ngày tham gia</translation></message>
    <message><source>Expiry date</source><translation>Ngày hết hạn</translation></message>
    <message><source>Full name: </source><translation>Họ và tên: </translation></message>
    <message><source>Phone number: </source><translation>Số điện thoại: </translation></message>
    <message><source>Date of birth: </source><translation>Ngày sinh: </translation></message>
    <message><source>Gender: </source><translation>Giới tính: </translation></message>
    <message><source>Address: </source><translation>Địa chỉ: </translation></message>
    <message><source>Country: </source><translation>Quốc gia: </translation></message>
    <message><source>Province: </source><translation>Tỉnh/Thành phố: </translation></message>
    <message><source>Job: </source><translation>Nghề nghiệp: </translation></message>
    <message><source>female</source><translation>Nữ</translation></message>
    <message><source>male</source><translation>Nam</translation></message>
    <message><source>LGBT</source><translation>LGBT</translation></message>
    <message><source>Account detail</source><translation>Chi tiết tài khoản</translation></message>
    <message><source>Account resource</source><translation>Tài nguyên tài khoản</translation></message>
    <message><source>Not Guaranteed Capacity</source><translation>Dung lượng không đảm bảo</translation></message>
    <message><source>Guaranteed Capacity</source><translation>Dung lượng đảm bảo</translation></message>
    <message><source>Traffic Download Of The Day</source><translation>Lưu lượng tải xuống trong ngày</translation></message>
    <message><source>Not guaranteed capacity used</source><translation>Dung lượng không đảm bảo đã dùng</translation></message>
    <message><source>Not guaranteed capacity available</source><translation>Dung lượng không đảm bảo còn trống</translation></message>
    <message><source>Guaranteed capacity used</source><translation>Dung lượng đảm bảo đã dùng</translation></message>
    <message><source>Guaranteed capacity available</source><translation>Dung lượng đảm bảo còn trống</translation></message>
    <message><source>Traffic download used</source><translation>Lưu lượng tải xuống đã dùng</translation></message>
    <message><source>Traffic download available</source><translation>Lưu lượng tải xuống còn lại</translation></message>
    <message><source>Some thing went wrong. Please try again.</source><translation>Đã xảy ra lỗi. Vui lòng thử lại.</translation></message>
    <message><source>Something went wrong. Please try again.</source><translation>Đã xảy ra lỗi. Vui lòng thử lại.</translation></message>
    <message><source>Search</source><translation>Tìm kiếm</translation></message>
    <message><source>Hello, search here!</source><translation>Xin chào, tìm kiếm tại đây!</translation></message>
    <message><source>Hello, setting here!</source><translation>Xin chào, cài đặt tại đây!</translation></message>
</context>
</TS>
